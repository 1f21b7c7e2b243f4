require "open3"
require "rbconfig"

# Tests that compact the heap run in a child Ruby whose heap never gives
# pages back, one child per test class.
#
# Why: after a compaction, Ruby 3.1 looks at every slot of the VM stack up
# to and including the one at the stack top (cfp->sp), which no frame uses
# and which still holds whatever an earlier call left there. When that stale
# value points into a heap page the collector has since returned to the
# system, the interpreter itself reads unmapped memory and dies with a
# segmentation fault inside the collector, whatever C code is running. Pure
# Ruby reproduces it every time: call a method with many arguments that are
# about to die, let two full collections free their pages, then compact from
# a frame whose stack top lands on one of those arguments
# (stale_stack_slot.rb). In a long suite a compaction under GC.stress met
# such a slot about once in eight runs.
# RUBY_GC_HEAP_FREE_SLOTS_MAX_RATIO=1.0 keeps every page the heap ever had,
# so a stale slot always points into mapped memory and the compaction
# handles it as it handles any moved object; the child then checks exactly
# what the tests check, without the interpreter's own fault.
#
# A class extends HeapChild; its tests are not run in the suite's own
# process but by assert_passes_in_heap_child, which runs them in the child
# and passes only when every one of them ran and passed.
module HeapChild
  IN_CHILD = ENV["ZUM_HEAP_CHILD"] == "1"
  ENV_FOR_CHILD = { "ZUM_HEAP_CHILD" => "1", "RUBY_GC_HEAP_FREE_SLOTS_MAX_RATIO" => "1.0" }.freeze

  def self.test_names(klass)
    klass.public_instance_methods(true).grep(/\Atest_/).map(&:to_s)
  end

  # Minitest asks each class for the tests it runs.
  def runnable_methods
    IN_CHILD ? super : []
  end

  module Assertions
    # Runs the tests of klass, defined in file, in a child process (see above).
    def assert_passes_in_heap_child(file, klass)
      names = HeapChild.test_names(klass)
      refute_empty names, "#{klass} has no tests"
      out, status = Open3.capture2e(ENV_FOR_CHILD, RbConfig.ruby, file, "-n", "/\\A#{klass.name}#/")
      assert status.success?, "#{klass} in a child:\n#{out}"
      runs = out[/^(\d+) runs, \d+ assertions, 0 failures, 0 errors, 0 skips$/, 1]
      assert_equal names.size, runs&.to_i, "#{klass} in a child ran other than its #{names.size} tests:\n#{out}"
    end

    # The child's heap makes the interpreter's fault harmless: the fault,
    # provoked in pure Ruby, must pass there.
    def assert_child_survives_a_stale_stack_slot
      script = File.expand_path("stale_stack_slot.rb", __dir__)
      out, status = Open3.capture2e(ENV_FOR_CHILD, RbConfig.ruby, script)
      assert status.success? && out == "survived\n", "a compaction meeting a stale stack slot, in a child:\n#{out}"
    end
  end
end
