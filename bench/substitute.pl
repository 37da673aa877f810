#!/usr/bin/perl
# substitute.pl RULES INPUT OUTPUT: the job of substitute-file done as a script
# would do it, for timing the two as processes side by side. The output is the
# same, byte for byte: entity text and one zero byte.
#
# RULES is a rule file in UTF-16LE: a line whose first unit is '+' is a rule,
# the source token after it and any blanks, then, after blanks, the replacement
# token if there is one; the rest of the line is ignored. Tokens are runs of
# units above 0x20, blanks the units 0x00-0x20 but CR and LF, and every CR and
# every LF ends a line. INPUT is UTF-16LE text. Both may begin with a byte-order
# mark, which is passed over.
#
# The text is held as a string of UTF-16 units, one character a unit, surrogate
# halves included: then a position in the string is a position in units, which
# is what the rotation of alternatives counts, and the sources' alternation
# matches unit for unit. At each position the longest source wins (the
# alternation lists them longest first); of k rules with that source, the one at
# p mod k in file order is taken. Units from 0x80 up are then written as "&#N;",
# a high surrogate followed by a low one as one reference to their character and
# a lone half as "&#65533;".
use strict;
use warnings;
no warnings qw(surrogate nonchar);

die "usage: substitute.pl RULES INPUT OUTPUT\n" unless @ARGV == 3;
my ($rulesPath, $inputPath, $outputPath) = @ARGV;

sub ReadBytes {
    my ($path) = @_;
    open(my $file, '<:raw', $path) or die "substitute.pl: $path: cannot read the file\n";
    local $/;
    my $bytes = <$file> // '';
    close($file);
    return $bytes;
}

# UTF-16LE bytes as a string of units, a leading byte-order mark passed over. A
# last odd byte is no unit. Converted a piece at a time, to keep the lists short.
sub Units {
    my ($bytes) = @_;
    my $units = '';
    for (my $at = 0; $at + 1 < length($bytes); $at += 65536) {
        $units .= pack('W*', unpack('v*', substr($bytes, $at, 65536)));
    }
    $units =~ s/^\x{FEFF}//;
    return $units;
}

# The rules: for every source, its replacements in file order.
my %replacements;
for my $line (split(/[\r\n]/, Units(ReadBytes($rulesPath)))) {
    next unless $line =~ /^\+[\x00-\x20]*([^\x00-\x20]+)(?:[\x00-\x20]+([^\x00-\x20]+))?/;
    push(@{$replacements{$1}}, $2 // '');
}

my $inputBytes = ReadBytes($inputPath);
die "substitute.pl: $inputPath: odd number of bytes: not UTF-16 text\n" if length($inputBytes) % 2;
my $text = Units($inputBytes);
undef $inputBytes;

if (%replacements) {
    my @sources = sort { length($b) <=> length($a) || $a cmp $b } keys(%replacements);
    my $alternation = join('|', map { quotemeta } @sources);
    my $pattern = qr/$alternation/;
    # Each match takes the units before it along, whose count keeps the position:
    # the match's start in @- would be counted from the start of the string every
    # time, a string of characters beyond Latin-1 having no fixed width.
    my $at = 0;
    $text =~ s{(.*?)($pattern)}{
        my ($before, $source) = ($1, $2);
        $at += length($before);
        my $choices = $replacements{$source};
        my $replacement = $choices->[$at % @$choices];
        $at += length($source);
        $before . $replacement;
    }gse;
}

# Entity text. The references of the units met so far are kept for reuse.
my %reference;
sub Reference {
    my ($unit) = @_;
    my $value = ord($unit);
    return $value >= 0xD800 && $value <= 0xDFFF ? '&#65533;' : "&#$value;";
}
$text =~ s{([\x{D800}-\x{DBFF}])([\x{DC00}-\x{DFFF}])|([^\x00-\x7F])}
          {defined($3) ? ($reference{$3} //= Reference($3))
                       : '&#' . (0x10000 + ((ord($1) - 0xD800) << 10) + ord($2) - 0xDC00) . ';'}ge;

open(my $output, '>:raw', $outputPath) or die "substitute.pl: $outputPath: cannot write the file\n";
print $output $text, "\0" or die "substitute.pl: $outputPath: cannot write the file\n";
close($output) or die "substitute.pl: $outputPath: cannot write the file\n";
