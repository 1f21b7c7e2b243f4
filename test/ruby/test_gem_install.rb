require_relative "test_helper"
require "open3"
require "tmpdir"
require "rubygems/package"
require "fileutils"

# The gem as a user gets it: built from zum.gemspec, installed with
# `gem install --local` into an empty GEM_HOME, where it compiles its
# extension; then `require "zum"` and the zum command work from there alone.
class TestGemInstall < Minitest::Test
  ROOT = File.expand_path("../..", __dir__)

  def setup
    @dir = Dir.mktmpdir("zum-gem")
    @home = File.join(@dir, "home")
    # Nothing of the checkout may leak in: no load path, no other gems.
    @env = { "GEM_HOME" => @home, "GEM_PATH" => @home, "RUBYLIB" => nil, "RUBYOPT" => nil,
             "BUNDLE_GEMFILE" => nil, "BUNDLER_SETUP" => nil }
  end

  def teardown
    FileUtils.rm_rf(@dir)
  end

  def run_ok(*command, stdin: "", chdir: @dir)
    out, err, status = Open3.capture3(@env, *command, stdin_data: stdin, binmode: true, chdir: chdir)
    assert status.success?, "#{command.join(" ")} failed:\n#{out}\n#{err}"
    out
  end

  def test_built_gem_installs_compiles_and_runs
    gem_file = File.join(@dir, "zum.gem")
    run_ok(Gem.ruby, "-S", "gem", "build", "zum.gemspec", "--output", gem_file, chdir: ROOT)

    files = Gem::Package.new(gem_file).contents
    %w[exe/zum lib/zum.rb lib/zum/cli.rb lib/zum/version.rb ext/zum/extconf.rb sig/zum.rbs
       README.md CHANGELOG.md LICENSE].each { |f| assert_includes files, f }
    assert files.any? { |f| f.start_with?("ext/zum/module/") && f.end_with?(".cpp") }
    assert_empty files.grep(/\.(so|o|d)\z|Makefile|mkmf\.log|\A(tmp|test|bench|fuzz)\//), "build products or dev files"

    run_ok(Gem.ruby, "-S", "gem", "install", "--local", "--no-document", "--install-dir", @home, gem_file)

    zum = File.join(@home, "bin", "zum")
    sjis = "日本語\n".encode("Shift_JIS").b
    assert_equal "日本語\n".encode("EUC-JP").b, run_ok(zum, "-e", stdin: sjis)
    assert_equal "zum #{ZUM::VERSION}\n", run_ok(zum, "--version")

    script = 'require "zum"; puts $LOADED_FEATURES.grep(/zum\.so\z/); print ZUM.convert($stdin.binmode.read, to: :utf8)'
    loaded, converted = run_ok(Gem.ruby, "-e", script, stdin: sjis).force_encoding("UTF-8").split("\n", 2)
    assert loaded.start_with?(File.join(@home, "")), "zum.so loaded from #{loaded}"
    assert_equal "日本語\n", converted
  end
end
