require_relative "test_helper"
require "open3"

# What the built extension shows the dynamic linker. It exports Init_zum,
# which Ruby calls, and the data the core publishes under these names: the
# kana tables cv, dv and ev and the narrowing table fv, read-only, and the
# int iso8859_f_save. Nothing else: the link's version script (extconf.rb)
# decides it, as the version ZUM on each of them shows, not only the
# visibility the units were compiled with. And it needs no C++ runtime,
# whose loading every start of the command would pay for.
class TestExtensionLinkage < Minitest::Test
  LIBRARY = $LOADED_FEATURES.grep(%r{/zum\.so\z}).first

  def tool(*command)
    out, err, status = Open3.capture3(*command, LIBRARY)
    assert status.success?, "#{command.join(" ")} failed: #{err}"
    out
  end

  KINDS = { "T" => :code, "R" => :read_only, "B" => :writable, "D" => :writable, "A" => :version }.freeze

  def test_only_the_entry_point_and_the_published_data_are_exported
    # "VALUE SIZE KIND NAME@@VERSION"; the version's own entry has no size.
    exported = tool("nm", "-D", "-S", "--defined-only", "--with-symbol-versions").lines.to_h do |line|
      *_, size, kind, name = line.split
      kind = KINDS.fetch(kind, kind)
      [name, [kind, %i[read_only writable].include?(kind) ? size.to_i(16) : nil]]
    end
    expected = { "Init_zum@@ZUM" => [:code, nil],
                 "cv@@ZUM" => [:read_only, 130], "dv@@ZUM" => [:read_only, 130], "ev@@ZUM" => [:read_only, 130],
                 "fv@@ZUM" => [:read_only, 96], "iso8859_f_save@@ZUM" => [:writable, 4], "ZUM" => [:version, nil] }
    assert_equal expected, exported
  end

  def test_no_cplusplus_runtime_is_needed
    needed = tool("readelf", "-d").scan(/\(NEEDED\)\s+Shared library: \[([^\]]+)\]/).flatten
    assert_includes needed.join(" "), "libruby"
    assert_empty needed.grep(/stdc\+\+|libgcc_s/), "zum.so needs #{needed.join(", ")}"
  end
end
