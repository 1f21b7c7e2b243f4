# A second user who attacks a shared folder while the test runs zum as root:
# a forked process that drops to that user and repeats one attack step as
# fast as it can until the test is done.
module Attacker
  # Runs the block while a process of `user` repeats `step` (a lambda
  # returning how many changes it made); returns the total of those changes.
  def with_attacker(user, step)
    reader, writer = IO.pipe
    pid = fork do
      reader.close
      Process::GID.change_privilege(user.gid)
      Process::UID.change_privilege(user.uid)
      changes = 0
      trap("TERM") do
        writer.write(changes.to_s) rescue nil # rubocop:disable Style/RescueModifier
        exit!(0)
      end
      loop do
        changes += step.call
      rescue SystemCallError
        nil
      end
    end
    writer.close
    yield
    Process.kill("TERM", pid)
    Process.wait(pid)
    pid = nil
    reader.read.to_i
  ensure
    if pid # the block failed: the attacker must not outlive the test
      Process.kill("KILL", pid)
      Process.wait(pid)
    end
    reader&.close
  end
end
