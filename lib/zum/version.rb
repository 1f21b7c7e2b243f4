module ZUM
  # The version of the zum gem.
  VERSION = "0.1.0"
end
