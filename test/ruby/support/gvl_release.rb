# The private knob of the GVL release (ZUM.gvl_release_settings) for the
# tests. Process-wide: set it from one thread at a time.
module GvlRelease
  # The private settings: sources of at least `above` bytes release the GVL,
  # converting `block` bytes between two looks for interrupts.
  def with_release(above, block = 4 << 20)
    previous = ZUM.send(:gvl_release_settings, above, block)
    yield
  ensure
    ZUM.send(:gvl_release_settings, *previous) if previous
  end

  def holding_the_gvl(&blk) = with_release(1 << 62, &blk)

  # The most turns this thread took, over five tries, while the block ran on
  # another thread (each result checked against +expected+), up to 10. Were
  # the GVL held through the call, it could take at most a turn before the
  # call begins and one as its thread ends; a call a busy machine ends early
  # is tried again.
  def turns_beside(expected)
    Array.new(5) do
      entered = false
      long = Thread.new do
        entered = true
        yield
      end
      Thread.pass until entered
      taken = 0
      while long.alive? && taken < 10
        taken += 1
        Thread.pass
      end
      assert expected == long.value
      taken
    end
  end

  # A text that converts slowly (line ends treated one by one), of about `mib` MiB.
  def slow_text(mib) = ("\xA4\xA2\r\n".b * (mib << 18)).force_encoding("EUC-JP")
end

# The private knob of the conversion on every core (ZUM.parallel_settings):
# sources of at least `above` bytes cut in blocks of about `block` bytes
# (0: by size) for `threads` threads (0: every core).
module ParallelSettings
  def with_parallel(above, block, threads)
    previous = ZUM.send(:parallel_settings, above, block, threads)
    yield
  ensure
    ZUM.send(:parallel_settings, *previous) if previous
  end

  def sequentially(&blk) = with_parallel(1 << 62, 0, 0, &blk)
end
