require_relative "test_helper"
require "open3"

# What the built extension shows the dynamic linker: only its entry point and
# the tables the tests read are exported, and it needs no C++ runtime, whose
# loading every start of the command would pay for.
class TestExtensionLinkage < Minitest::Test
  LIBRARY = $LOADED_FEATURES.grep(%r{/zum\.so\z}).first

  def tool(*command)
    out, err, status = Open3.capture3(*command, LIBRARY)
    assert status.success?, "#{command.join(" ")} failed: #{err}"
    out
  end

  def test_only_the_entry_point_and_the_tables_are_exported
    exported = tool("nm", "-D", "--defined-only").lines.map { |l| l.split.last }.sort
    assert_equal %w[Init_zum cv dv ev fv iso8859_f_save], exported
  end

  def test_no_cplusplus_runtime_is_needed
    needed = tool("readelf", "-d").scan(/\(NEEDED\)\s+Shared library: \[([^\]]+)\]/).flatten
    assert_includes needed.join(" "), "libruby"
    assert_empty needed.grep(/stdc\+\+|libgcc_s/), "zum.so needs #{needed.join(", ")}"
  end
end
