require_relative "test_helper"
require "open3"
require "rbconfig"

# The wide block kernels (and the transcoder's UTF-8 kernels) are compiled
# with -mavx2 or -mavx512* and run only on a CPU that has them
# (isa/isa.cpp), so no other object of
# the extension may hold an instruction on ymm or zmm registers. The kernel
# objects must also give the linker nothing but their tables or entry
# functions (one or more per object): an inline
# function of a shared header compiled there, if kept by the linker for
# every caller, would run AVX code on any CPU.
class TestWideCode < Minitest::Test
  BUILD = File.expand_path("../../tmp/#{RUBY_PLATFORM}/zum/#{RUBY_VERSION}", __dir__)
  UTF8_RUN_ARGS = "unsigned char const*, unsigned long, unsigned long, unsigned char*, unsigned long, " \
                  "zum_transcode::Utf8PairRun const&, zum_transcode::Utf8RunState&"
  KERNEL_TABLES = {
    "kernels_avx2.o" => "kAvx2Kernels", "kernels_avx512.o" => "kAvx512Kernels",
    "ascii_span_avx2.o" => "zum_transcode::kAsciiAvx2", "ascii_span_avx512.o" => "zum_transcode::kAsciiAvx512",
    "utf8_kernels_avx512.o" => [
      "zum_transcode::jis_to_utf8_avx512(unsigned char const*, unsigned long, unsigned long, " \
      "unsigned int const* const*, bool, unsigned char*, unsigned long, zum_transcode::JisToUtf8State&)",
      "zum_transcode::pairs_to_utf8_avx512(unsigned char const*, unsigned long, " \
      "unsigned int const*, unsigned char*, unsigned long*)"
    ],
    "from_utf8_kernels_avx2.o" => "zum_transcode::utf8_run_avx2(#{UTF8_RUN_ARGS})",
    "from_utf8_kernels_avx512.o" => "zum_transcode::utf8_run_avx512(#{UTF8_RUN_ARGS})",
    "from_utf8_kernels_vbmi2.o" => "zum_transcode::utf8_run_avx512_vbmi2(#{UTF8_RUN_ARGS})"
  }.freeze
  WIDE_REGISTER = /%[yz]mm\d/

  def objects
    found = Dir[File.join(BUILD, "*.o")]
    flunk "no objects in #{BUILD}: rake compile builds them" if found.empty?
    found
  end

  def run_tool(*command)
    out, status = Open3.capture2(*command)
    assert status.success?, command.join(" ")
    out
  end

  def test_wide_registers_only_in_the_kernel_objects
    common = objects.reject { |o| KERNEL_TABLES.key?(File.basename(o)) }
    refute_empty common
    common.each do |o|
      refute_match WIDE_REGISTER, run_tool("objdump", "-d", "--no-show-raw-insn", o), File.basename(o)
    end
    # The pattern finds what it looks for: the AVX2 kernels are made of it.
    if RbConfig::CONFIG["host_cpu"] == "x86_64"
      assert_match WIDE_REGISTER, run_tool("objdump", "-d", "--no-show-raw-insn", File.join(BUILD, "kernels_avx2.o"))
    end
  end

  def test_kernel_objects_define_only_their_tables
    x86_64 = RbConfig::CONFIG["host_cpu"] == "x86_64"
    KERNEL_TABLES.each do |object, tables|
      path = File.join(BUILD, object)
      defined = run_tool("nm", "-C", "--defined-only", "--extern-only", path).lines.map { |l| l.split(" ", 3).last.chomp }
      assert_equal(x86_64 ? Array(tables).sort : [], defined.sort, object)
    end
  end
end
