# The real-text corpus of the reference checks (test/corpus/, git-ignored) and
# the figures of code guessing on it.
desc "Build the corpus of real Japanese text for the reference checks"
task :corpus do
  ruby File.expand_path("../tools/build_corpus.rb", __dir__)
end

desc "Print how often ZUM.guess and uchardet decide and are right on corpus lines"
task guess_stats: %i[compile corpus] do
  ruby File.expand_path("../tools/guess_stats.rb", __dir__)
end

# Build the corpus before the suites run, so that its report comes first.
task check: :corpus
