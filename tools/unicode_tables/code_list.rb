# The codes the tables are made for, read from the registry's rows
# (ext/zum/registry/code_list.h: ZUM_CODE(id, name, encoding, family,
# member, table, ...), one per line), in the order of their numbers, which
# is the order of the tables. A code is known here by its name (that of its
# file in tools/tables/), which is also its Ruby Encoding's where Ruby has
# one.
module UnicodeTables
  module CodeList
    PATH = File.expand_path("../../ext/zum/registry/code_list.h", __dir__)
    Row = Struct.new(:name, :encoding, :family, :table, :reference)

    module_function

    def rows
      @rows ||= File.foreach(PATH, encoding: "UTF-8").filter_map do |line|
        next unless line.start_with?("ZUM_CODE(")

        fields = line[/\AZUM_CODE\((.*)\)\s*\z/, 1].scan(/"[^"]*"|[^,\s][^,]*/).map { |f| f.strip.delete('"') }
        Row.new(fields[1], fields[2], fields[3], fields[5], fields[6])
      end.freeze.tap { |rows| abort "unicode_tables: no ZUM_CODE rows in #{PATH}" if rows.empty? }
    end

    # The names of the codes with a table of the kind ("Jis", "Bytes").
    def names(table) = rows.select { |r| r.table == table }.map(&:name).freeze
  end
end
