module ZUM
  VERSION = "0.1.0"
end
