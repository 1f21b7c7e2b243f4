require_relative "test_helper"
require_relative "../../ext/zum/build_settings"

# The gem builds on any target Ruby runs on: the instruction-set flags of the
# run-time-chosen kernels reach the compiler only where it is x86-64's.
class TestBuildSettings < Minitest::Test
  def test_kernel_isa_flags_only_for_x86_64_targets
    x86 = ZumBuildSettings.load(cpu: "x86_64")
    assert_includes x86.file_flags.fetch("decode/kernels/kernels_avx2.cpp"), "-mavx2"

    %w[aarch64 arm64 ppc64le riscv64 s390x].each do |cpu|
      other = ZumBuildSettings.load(cpu: cpu)
      isa_flags = (other.flags + other.file_flags.values.flatten).grep(/\A-m(avx|sse|bmi)/)
      assert_empty isa_flags, cpu
      assert_equal x86.sources, other.sources, "#{cpu}: the kernels are still compiled (to nothing)"
    end
  end

  # The codec layer sits below both engines: its files include one another
  # and the standard library only, never a header of a folder above it, and
  # no host header.
  def test_codec_layer_includes_nothing_above_it
    dir = File.expand_path("../../ext/zum/codec", __dir__)
    own = Dir.children(dir)
    refute_empty own
    own.each do |name|
      File.read(File.join(dir, name)).scan(/^\s*#\s*include\s+([<"])([^">]+)[">]/).each do |kind, header|
        if kind == '"'
          assert_includes own, header, "codec/#{name} includes #{header}"
        else
          refute_match(/ruby/, header, "codec/#{name} includes <#{header}>")
        end
      end
    end
  end
end
