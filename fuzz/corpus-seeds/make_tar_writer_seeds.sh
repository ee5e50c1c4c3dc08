#!/usr/bin/env bash
# Makes the seed tars of tar_writer_fuzz (committed beside this script): small ustar archives shaped like media
# archives, with the member names and types the reader must handle. Rerun to regenerate.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/tar_writer_fuzz"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p media/sub empty.d
printf 'alpha' >media/a.png
head -c 700 /dev/zero | tr '\0' 'b' >media/sub/b.jpg
: >media/empty.gif
printf 'same-1' >one.txt
printf 'same-2' >two.txt
ln -s media/a.png link.png
t() { tar --format=ustar -b1 --owner=0 --group=0 --numeric-owner --mtime=@0 "$@"; }
t -cf "$out/plain.tar" media/a.png
t -cf "$out/nested.tar" media
t -cf "$out/empty_member.tar" media/empty.gif
t -cf "$out/dir_and_link.tar" empty.d link.png media/a.png
t -cf "$out/dot_dot.tar" --transform='s,^media/a.png$,../x,' media/a.png
t -cf "$out/dot_names.tar" --transform='s,^one.txt$,a/.,;s,^two.txt$,a/..,' one.txt two.txt
t -cf "$out/same_base.tar" --transform='s,^one.txt$,p/c.txt,;s,^two.txt$,q/c.txt,' one.txt two.txt
t -cf "$out/absolute.tar" --transform='s,^media/a.png$,/etc/a.png,' -P media/a.png
# A member whose data runs past the end, and one without the closing zero blocks.
t -cf "$out/truncated.tar" media/sub/b.jpg
truncate -s 1024 "$out/truncated.tar"
t -cf "$out/no_end_blocks.tar" media/a.png
truncate -s 1024 "$out/no_end_blocks.tar"
