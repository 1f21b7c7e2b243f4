# The timing of the bench scripts: the best of several runs of a block, on
# the monotonic clock, the garbage collector run before each where asked
# (so that one run does not pay for the garbage of another).
module BenchTiming
  module_function

  def now = Process.clock_gettime(Process::CLOCK_MONOTONIC)

  # The shortest of +rounds+ runs of the block, in seconds.
  def best(rounds, gc: false)
    Array.new(rounds) do
      GC.start if gc
      t = now
      yield
      now - t
    end.min
  end
end
