# Python's codecs as a reference at test time (python3 is among the test
# packages: config/debian-packages-test): decodes and encodes many inputs
# in one process, with errors="replace".
require "open3"
require "json"

module PythonCodecs
  SCRIPT = <<~PY
    import sys, json
    codec, way = sys.argv[1], sys.argv[2]
    out = []
    for line in sys.stdin:
        data = bytes.fromhex(line.strip())
        if way == "decode":
            out.append(data.decode(codec, "replace").encode("utf-8").hex())
        else:
            out.append(data.decode("utf-8").encode(codec, "replace").hex())
    json.dump(out, sys.stdout)
  PY

  module_function

  # Each of inputs (binary Strings) decoded from codec into UTF-8, or
  # (way "encode") UTF-8 encoded into codec, as Python replaces errors.
  def convert(codec, way, inputs)
    out, err, status = Open3.capture3("python3", "-c", SCRIPT, codec, way,
                                      stdin_data: inputs.map { |s| s.unpack1("H*") + "\n" }.join)
    raise "python3: #{err}" unless status.success?

    JSON.parse(out).map { |h| [h].pack("H*") }
  end
end
