# encoding: utf-8
module ZUM
  class CLI
    # An input converted block by block through ZUM::Converter: memory stays
    # bounded whatever the size of the input, and each piece of output goes
    # out as soon as it is converted (on a pipe, as soon as a line is
    # complete). The whole text is read at once only where the conversion
    # needs it: --raw (ZUM.zum takes a whole text), --mime-encode, --guess,
    # and an input letter with no --from, which chooses the code among its
    # family by reading the whole text.
    module Streaming
      # A byte that starts the detection window of --guess: not plain ASCII
      # (a control byte that no text holds also tells, as BINARY).
      GUESS_DECIDES = /[\x80-\xFF\e\x0E\x0F]|#{TextKind::CONTROL}/n

      # Bytes read at a time. A pipe gives what it has, up to this. A block
      # and its output stay in the caches, and a stream's memory is a few of
      # them (the interpreter with ZUM loaded is about 13.5 MiB of the 16 MiB
      # a stream is to stay in): from 128 KiB to 1 MiB a 1 GB file converts
      # in the same time within the noise, and each doubling adds about
      # 0.5 MiB (bench/cli_stream.rb).
      BLOCK = 128 << 10
      # The first block read: the conversion starts on it as soon as it is
      # there, and before the output family's member is settled (a piece of
      # output then read again in each member) pieces stay small. Each block
      # after it reads twice as much, up to BLOCK.
      FIRST_BLOCK = 64 << 10

      # A failed stream names a code that reads the whole text (the hint of
      # Contract) only for a regular file up to this size, read again whole
      # for it.
      HINT_LIMIT = 256 << 20

      private

      # Whether this run converts its inputs in blocks.
      def streamed?
        !@raw && !@mime_encode && !@guess && contract.streams?
      end

      # Converts the input +name+ (open as +io+) and yields each piece of
      # output; +check+, when given, is called with each block read and may
      # end the conversion by returning false (a file --in-place leaves
      # alone). Returns true when the whole input converted; nil (reported)
      # otherwise, the pieces before the failure having been yielded.
      # The block and the output are read and converted into the same two
      # Strings every time: memory stays at about a block and its output
      # whatever the size of the input, and it is memory already in use
      # (each piece yielded serves for the next one: it is to be written
      # before the block returns).
      def stream(name, io, check = nil)
        converter = contract.streamer
        block = "".b
        out = "".b
        size = FIRST_BLOCK
        while read_block(io, block, size)
          size = [size * 2, BLOCK].min
          return nil if check && !check.call(block)

          give(converter.convert(block, out)) { |piece| yield piece }
        end
        give(converter.finish(out)) { |piece| yield piece }
        true
      rescue Encoding::InvalidByteSequenceError, Encoding::UndefinedConversionError => e
        yield e.converted if e.respond_to?(:converted) && !e.converted.empty?
        report(name, contract.failure(e, hint_source(name, io)).message)
      end

      # Yields +piece+ unless it is empty.
      def give(piece)
        yield piece unless piece.empty?
      end

      # Reads the next block into +block+; false at the end of the input.
      def read_block(io, block, size = BLOCK)
        io.readpartial(size, block)
        true
      rescue EOFError
        false
      end

      # The whole text again for the hint of a failure, where it can be read
      # again and is not too large; nil otherwise.
      def hint_source(name, io)
        return nil if name == "-"

        stat = io.stat
        stat.file? && stat.size <= HINT_LIMIT ? io.pread(stat.size, 0) : nil
      rescue SystemCallError, IOError, EOFError
        nil
      end

      # --guess: the start of the input, as much as the conversion in blocks
      # reads before it decides the code (ZUM::Converter: the detection
      # window after the first byte that is not plain ASCII), or the whole
      # input where it stays plain ASCII.
      def guess_sample(io)
        load_api
        sample = "".b
        block = "".b
        while read_block(io, block)
          sample << block
          first = sample.index(GUESS_DECIDES) or next
          return sample.byteslice(0, first + Converter::DETECTION_WINDOW) if sample.bytesize >= first + Converter::DETECTION_WINDOW
        end
        sample
      end

      # Standard output: each piece written and flushed, so that a reader of
      # a pipe has it at once.
      def stream_to_stdout(name)
        open_input(name) do |io|
          stream(name, io) do |piece|
            emit(piece)
            flush_stdout
          end
        end
      end

      # Opens the input +name+ ("-": standard input) and yields it; nil
      # (reported) when it cannot be opened.
      def open_input(name, &block)
        return yield(@stdin.binmode) if name == "-"

        File.open(name, "rb", &block)
      rescue Errno::EPIPE
        raise
      rescue SystemCallError => e
        fail_with(name, e)
      end

      # --in-place, streamed: the new text written into the replacement as it
      # is converted, compared on the way with what the file holds. A file
      # whose conversion is identical, that fails, or that turns out not to
      # be text is left as it was.
      def stream_rewrite(name, folder_fd, base, file)
        out = CLI.in_progress(start_rewrite(folder_fd, base, file.fileno))
        written = 0
        same = true
        done = stream(name, file, ->(block) { text_block?(name, block) }) do |piece|
          same &&= holds?(file, piece, written)
          written += piece.bytesize
          out.write(piece)
        end
        if done && !(same && written == file.stat.size)
          out.finish
        else
          out.abort
        end
      rescue Native::FileError
        out&.abort
        raise
      end

      # False (reported) for a block that shows the file is not text, unless
      # --force converts it anyway.
      def text_block?(name, block)
        return true if @force || !TextKind.binary?(block)

        report(name, NOT_TEXT)
        false
      end

      # True when +file+ holds +piece+ at +offset+.
      def holds?(file, piece, offset)
        file.pread(piece.bytesize, offset) == piece
      rescue EOFError
        false
      end
    end
  end
end
