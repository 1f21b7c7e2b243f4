# Pure Ruby, no extension: leaves references to objects about to die in VM
# stack slots past the stack top, lets full collections free their heap
# pages, then compacts from a frame whose stack top is one of those slots.
# Ruby 3.1 dies in the collector here unless its heap keeps its pages (see
# heap_child.rb); prints "survived" when it does not. Run with RubyGems
# loaded, as a test process is: the heap it starts from decides which pages
# are freed.
PARAMETERS = ->(n) { (1..n).map { |k| "a#{k}" }.join(", ") }
eval "def leave_in_slots(#{PARAMETERS[60]}) = nil", binding, __FILE__, __LINE__
eval "def compact_from_deeper(#{PARAMETERS[20]}) = GC.compact", binding, __FILE__, __LINE__

def round
  objects = Array.new(400_000) { Object.new }
  leave_in_slots(*objects.last(60))
  objects = nil
  GC.start
  GC.start
  compact_from_deeper(*Array.new(20))
  objects
end

3.times { round }
puts "survived"
