# The command-line options of the bench scripts: --quick, and --NAME=VALUE,
# the first one given counting.
module BenchArguments
  module_function

  def quick?(args = ARGV) = args.include?("--quick")

  # The values of every --NAME=VALUE in +args+, in order.
  def all(name, args = ARGV)
    prefix = "--#{name}="
    args.filter_map { |a| a.delete_prefix(prefix) if a.start_with?(prefix) }
  end

  # The value of the first --NAME=VALUE in +args+, or +default+.
  def value(name, default = nil, args = ARGV) = all(name, args).first || default
end
