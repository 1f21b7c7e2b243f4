# The committed Unicode tables are what their generator makes from this
# Ruby's String#encode (CI builds from the committed file and never
# regenerates it).
require_relative "test_helper"
require "open3"

class TestUnicodeTables < Minitest::Test
  ROOT = File.expand_path("../..", __dir__)

  def test_regenerating_gives_the_committed_file
    out, err, status = Open3.capture3(RbConfig.ruby, File.join(ROOT, "tools/gen_unicode_tables.rb"), "--stdout")
    assert status.success?, err
    committed = File.binread(File.join(ROOT, "ext/zum/transcode/unicode_tables.cpp"))
    assert out.b == committed, "tools/gen_unicode_tables.rb gives a different file: regenerate and commit it"
  end
end
