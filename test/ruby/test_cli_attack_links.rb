require_relative "test_helper"
require_relative "support/cli_run"
require_relative "support/attacker"

# Links in a folder that another user can write: root runs zum on files
# there while that user plants links to a file only root may touch, flips a
# name between a pipe and such a link, or swaps a folder on the path for a
# link to a root-only folder. The protected file must stay as it was
# (content, inode, mode) and none of it may be copied into the shared folder.
class TestCliAttackLinks < Minitest::Test
  include CliRun
  include Attacker

  SECRET = "root only: never to be written, chmod'ed or copied\n".b.freeze
  REFUSED = "a link in a folder others can write; not followed"

  def setup
    super
    @nobody = need_root_and_nobody
    File.chmod(0o755, @dir)
    @secret = path("secret")
    File.binwrite(@secret, SECRET)
    File.chmod(0o600, @secret)
    @secret_stat = File.lstat(@secret)
    write("in.txt", SJIS)
  end

  # Which links zum follows: those of the caller, those of root in a folder
  # root owns, and any in a folder nobody else can write. Each case is run
  # for --output and for --in-place; a link not followed is reported and
  # left as it was, with the file it names.
  FOLLOW_CASES = [
    # folder           link owner  followed
    [:owned_by_nobody, :nobody,    false],
    [:sticky,          :nobody,    false],
    [:group_writable,  :nobody,    false],
    [:sticky,          :root,      true],
    [:owned_by_nobody, :root,      true],
    [:root_only,       :nobody,    true]
  ].freeze

  def test_links_followed_only_under_the_rule_for_shared_folders
    FOLLOW_CASES.each do |kind, owner, followed|
      folder = shared_folder("#{kind}-#{owner}", kind)
      target = path("target-#{kind}-#{owner}")
      [["--output", "out.txt", "in.txt"], ["--in-place", "b.txt"]].each do |mode, link_name, *inputs|
        File.binwrite(target, SJIS)
        File.chmod(0o600, target)
        before = File.lstat(target)
        link = File.join(folder, link_name)
        File.symlink(target, link)
        File.lchown(owner == :root ? 0 : @nobody.uid, nil, link)
        rel = link.delete_prefix("#{@dir}/")
        _, err, status = zum("-e", mode, rel, *inputs)
        what = "#{mode} through #{owner}'s link in a #{kind} folder"
        assert File.symlink?(link), "#{what}: the link stays a link"
        now = File.lstat(target)
        if followed # replaced whole: a new inode of the same mode
          assert_clean_exit(status, err)
          assert_equal [before.mode, EUC], [now.mode, File.binread(target)], what
        else
          assert_equal ["zum: #{rel}: #{REFUSED}\n", 1], [err, status.exitstatus], what
          assert_equal [before.ino, before.mode, SJIS], [now.ino, now.mode, File.binread(target)], what
        end
        File.unlink(link)
      end
    end
  end

  # Row 1 under attack: every name zum is asked to write in the shared
  # folder is replaced, again and again, by a link to the protected file.
  def test_planted_links_never_lead_to_the_protected_file
    shared = shared_folder("shared", :owned_by_nobody)
    names = %w[out.txt b.txt]
    plant = lambda do
      names.count do |name|
        target = File.join(shared, name)
        next false if File.symlink?(target)

        link = File.join(shared, "evil-#{Process.pid}")
        File.symlink(@secret, link)
        File.rename(link, target)
        true
      end
    end
    refused = 0
    planted = with_attacker(@nobody, plant) do
      60.times do |i|
        restore_without_following(File.join(shared, "b.txt"))
        args = i.even? ? %w[-e --output shared/out.txt in.txt] : %w[-c --in-place shared/b.txt]
        _, err, status = zum(*args)
        if status.success?
          assert_equal "", err
        else
          assert_match(/\Azum: shared\/(out|b)\.txt: #{REFUSED}\n\z/, err)
          refused += 1
        end
        assert_secret_unharmed(shared)
      end
    end
    assert_operator planted, :>, 0, "the attacker never planted a link"
    assert_operator refused, :>, 0, "zum never met a planted link"
  end

  # Row 2: the output name flips between a pipe (the attacker reads it) and
  # a link to the protected file. zum writes to the pipe or refuses the
  # link; it never opens the protected file.
  def test_output_flipped_between_a_pipe_and_a_link
    shared = shared_folder("shared", :owned_by_nobody)
    out = File.join(shared, "out")
    readers = []
    flip = lambda do
      fifo = File.join(shared, "fifo-#{Process.pid}")
      File.mkfifo(fifo)
      readers << File.open(fifo, File::RDONLY | File::NONBLOCK)
      File.rename(fifo, out)
      readers.shift.close while readers.size > 4 # a writer that found one is never left waiting
      readers.each { |r| r.read_nonblock(1 << 16, exception: false) }
      link = File.join(shared, "link-#{Process.pid}")
      File.symlink(@secret, link)
      File.rename(link, out)
      2
    end
    flips = with_attacker(@nobody, flip) do
      100.times do
        _, err, status = zum("-s", "--output", "shared/out", "in.txt", prefix: ["timeout", "60"])
        refute_equal 124, status.exitstatus, "zum waited on a pipe nobody reads"
        # 141: the pipe's reader went away before zum wrote (a broken
        # pipe ends the run quietly, as on standard output)
        assert_equal "zum: shared/out: #{REFUSED}\n", err unless status.success? || (status.exitstatus == 141 && err.empty?)
        assert_secret_unharmed(shared)
      end
    end
    assert_operator flips, :>, 0, "the attacker never flipped the name"
  end

  # Row 3: a folder on the path is swapped for a link to a folder only root
  # may touch, which holds a file of the same name.
  def test_folder_on_the_path_swapped_for_a_link
    shared = shared_folder("shared", :owned_by_nobody)
    sub = File.join(shared, "sub")
    Dir.mkdir(sub)
    File.chown(@nobody.uid, @nobody.gid, sub)
    File.binwrite(File.join(sub, "a.txt"), SJIS)
    protected_dir = path("protected")
    Dir.mkdir(protected_dir, 0o700)
    guarded = File.join(protected_dir, "a.txt")
    File.binwrite(guarded, SJIS)
    File.chmod(0o600, guarded)
    guarded_stat = File.lstat(guarded)
    swap = lambda do
      away = File.join(shared, "away-#{Process.pid}")
      link = File.join(shared, "link-#{Process.pid}")
      File.symlink(protected_dir, link) unless File.symlink?(link)
      File.rename(sub, away)
      File.rename(link, sub)
      File.rename(sub, link)
      File.rename(away, sub)
      1
    end
    swaps = with_attacker(@nobody, swap) do
      100.times do |i|
        _, err, status = zum(i.even? ? "-e" : "-s", "--in-place", "shared/sub/a.txt")
        unless status.success?
          assert_match(/\Azum: shared\/sub\/a\.txt: (#{REFUSED}|No such file or directory)\n\z/, err)
        end
        now = File.lstat(guarded)
        assert_equal [guarded_stat.ino, guarded_stat.mode, SJIS], [now.ino, now.mode, File.binread(guarded)],
                     "the file in the root-only folder"
      end
    end
    assert_operator swaps, :>, 0, "the attacker never swapped the folder"
  end

  private

  # A folder of the kind named, where user nobody can add names (except
  # :root_only, which only root can write).
  def shared_folder(name, kind)
    folder = path(name)
    Dir.mkdir(folder)
    case kind
    when :owned_by_nobody
      File.chown(@nobody.uid, @nobody.gid, folder)
      File.chmod(0o755, folder)
    when :sticky then File.chmod(0o1777, folder)
    when :group_writable
      File.chown(nil, @nobody.gid, folder)
      File.chmod(0o775, folder)
    when :root_only then File.chmod(0o755, folder)
    end
    folder
  end

  # Puts the file zum rewrites back where the attacker took it away. Created
  # only where nothing is (O_EXCL, never through a link): a check of the
  # name and then a write by name would itself write through a link the
  # attacker plants in between.
  def restore_without_following(name)
    File.open(name, File::WRONLY | File::CREAT | File::EXCL | File::NOFOLLOW, 0o644) { |f| f.write(SJIS) }
  rescue Errno::EEXIST
    nil
  end

  def assert_secret_unharmed(shared)
    now = File.lstat(@secret)
    assert_equal [@secret_stat.ino, @secret_stat.mode, @secret_stat.uid], [now.ino, now.mode, now.uid], "protected file"
    assert_equal SECRET, File.binread(@secret), "protected file's content"
    leaked = Dir.glob("**/*", File::FNM_DOTMATCH, base: shared).select do |name|
      full = File.join(shared, name)
      File.lstat(full).file? && File.binread(full).include?(SECRET.chomp)
    rescue SystemCallError
      false
    end
    assert_equal [], leaked, "files in the shared folder holding the protected text"
  end
end
