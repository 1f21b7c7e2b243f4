#!/usr/bin/perl
# Perl Encode as a benchmark peer: encode(TO, decode(FROM, $bytes)).
#
#   peer_perl.pl MIN_SECONDS MIN_RUNS 'LABEL|SRC|EXPECT|FROM|TO' ...
#
# Times the conversion alone inside this process (Time::HiRes around the
# decode and encode of bytes already in memory) and prints one JSON object per
# case: the best of the runs in source bytes per second, and whether the
# output equals EXPECT.
use strict;
use warnings;
use Encode qw(encode decode);
use Time::HiRes qw(time);

sub slurp {
    my ($path) = @_;
    open(my $fh, '<:raw', $path) or die "peer_perl.pl: $path: $!\n";
    local $/;
    my $data = <$fh>;
    close $fh;
    return $data;
}

my ($min_time, $min_runs, @jobs) = @ARGV;
for my $job (@jobs) {
    my ($label, $src_path, $expect_path, $from, $to) = split /\|/, $job;
    my $src = slurp($src_path);
    my $expect = slurp($expect_path);
    my $out = encode($to, decode($from, $src));
    my ($best, $total, $runs) = (9**9**9, 0, 0);
    while ($runs < $min_runs || $total < $min_time) {
        my $t0 = time;
        $out = encode($to, decode($from, $src));
        my $t = time - $t0;
        $best = $t if $t < $best;
        $total += $t;
        $runs++;
    }
    printf "{\"case\":\"%s\",\"peer\":\"perl\",\"bytes_per_second\":%.1f,\"seconds\":%.6f,\"runs\":%d,"
         . "\"equal\":%s,\"version\":\"Encode %s, perl %vd\"}\n",
        $label, length($src) / $best, $best, $runs, ($out eq $expect ? "true" : "false"),
        $Encode::VERSION, $^V;
}
