require_relative "lib/zum/version"

Gem::Specification.new do |spec|
  spec.name = "zum"
  spec.version = ZUM::VERSION
  spec.summary = "Fast conversion between the JIS, EUC-JP and Shift_JIS codes of Japanese text"
  spec.description = "A native extension that converts Japanese text between ISO-2022-JP style JIS, " \
                     "EUC-JP and Shift_JIS, decodes MIME encoded-words, composes half-width kana " \
                     "and guesses the code of a string."
  spec.authors = ["ZUM developers"]
  spec.license = "MIT"
  spec.homepage = "https://example.invalid/zum"
  spec.required_ruby_version = ">= 3.1"
  # Sources only: the extension is compiled on the installing machine.
  spec.files = Dir["lib/**/*.rb", "ext/**/*.{rb,cpp,h,txt}", "exe/*", "sig/*.rbs", "README.md", "CHANGELOG.md", "LICENSE"]
  spec.extra_rdoc_files = ["README.md", "CHANGELOG.md"]
  spec.rdoc_options = ["--main", "README.md"]
  spec.bindir = "exe"
  spec.executables = ["zum"]
  spec.require_paths = ["lib"]
  spec.extensions = ["ext/zum/extconf.rb"]
end
