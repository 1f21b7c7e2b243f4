# tools/tables/families.txt: where the members of each family differ, made
# from the files of the members, so that a reviewer sees the differences the
# transcoder's families (ZUM.convert to: :euc and the like) choose between.
require_relative "mapping"

module UnicodeTables
  module Families
    module_function

    def reading_text(v)
      case v
      when nil then "-"
      when :undefined then "undefined"
      when :lead then "lead"
      else TextForm.scalars_text(v)
      end
    end

    def family_lines(name, members)
      out = ["#{name} (#{members.map(&:code).join(' | ')})"]
      keys = members.flat_map { |m| m.reader.keys }.uniq.sort_by { |k| TextForm.bytes_text(k) }
      keys.each do |k|
        got = members.map { |m| m.reader[k] }
        next unless got.grep(Array).uniq.size > 1

        out << "read #{TextForm.bytes_text(k)}: #{got.map { |v| reading_text(v) }.join(' | ')}"
      end
      members.flat_map { |m| m.writer.keys }.uniq.sort.each do |s|
        got = members.map { |m| m.writer[s] }
        next unless got.compact.uniq.size > 1

        out << "write #{TextForm.scalars_text(s)}: #{got.map { |b| b ? TextForm.bytes_text(b) : '-' }.join(' | ')}"
      end
      members.each do |m|
        others = members - [m]
        reads = m.reader.count { |k, v| v.is_a?(Array) && others.any? { |o| !o.reader[k].is_a?(Array) } }
        writes = m.writer.count { |s, _| others.any? { |o| !o.writer.key?(s) } }
        out << "#{m.code} alone: reads #{reads} sequences some other member has no character for, writes #{writes} scalars some other member does not"
      end
      out
    end

    def generate(mappings)
      by_code = mappings.to_h { |m| [m.code, m] }
      body = FAMILIES.map { |name, codes| family_lines(name, codes.map { |c| by_code.fetch(c) }).join("\n") }
      <<~HEAD + body.join("\n\n") + "\n"
        # Where the members of each family differ, from the files beside this one.
        # Made by: ruby tools/gen_unicode_tables.rb (do not edit)
        #   read BYTES: what each member reads the bytes as, in the order of the family
        #   write U+XXXX: the bytes each member writes the scalar as
        # Listed where two members both have a character (or both write) and differ;
        # "-" is an invalid sequence or a scalar not written. The sequences only some
        # members have are counted at the end of each family (they are in the files).

      HEAD
    end
  end
end
