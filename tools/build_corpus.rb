#!/usr/bin/env ruby
# Builds the real-text corpus of the reference checks under test/corpus/:
# lines of the SKK dictionary (Debian package skkdic) that glibc iconv converts
# losslessly within JIS X 0208, in EUC-JP, Shift_JIS and ISO-2022-JP.
#   tools/build_corpus.rb          build unless the cache is fresh
#   tools/build_corpus.rb --force  rebuild
require_relative "../test/ruby/support/corpus"

begin
  m = ZumCorpus.build(force: ARGV.include?("--force"))
  puts "corpus: #{m["lines"]} of #{m["source_lines"]} source lines kept, #{m["characters"]} characters; " \
       "bytes #{m["bytes"].map { |k, v| "#{k} #{v}" }.join(", ")} (#{ZumCorpus::DIR})"
rescue ZumCorpus::Unavailable => e
  warn "corpus: not built: #{e.message}"
  exit(ARGV.include?("--strict") ? 1 : 0)
end
