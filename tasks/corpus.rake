# The real texts the tests read, none of them in git: the corpus of the
# reference checks (test/corpus/, from skkdic through iconv) and the benchmark
# corpus (bench/cache/, from manpages-ja), which the fast-path tests of the
# core also convert. `fixtures` builds both; a test that finds one missing
# fails.
desc "Build the corpus of real Japanese text for the reference checks"
task :corpus do
  ruby File.expand_path("../tools/build_corpus.rb", __dir__)
end

desc "Build the benchmark corpus (bench/cache), also read by the core tests"
task :bench_corpus do
  ruby File.expand_path("../bench/corpus.rb", __dir__), out: File::NULL
end

desc "Every text file the tests read"
task fixtures: %i[corpus bench_corpus]

desc "Print how often ZUM.guess and uchardet decide and are right on corpus lines"
task guess_stats: %i[compile corpus] do
  ruby File.expand_path("../tools/guess_stats.rb", __dir__)
end
