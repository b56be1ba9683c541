#!/bin/sh
# Calibrates a media setting on the board emulator, the way a user with an
# instrument does it on the printer: a step wedge printed raw, measured and
# turned into the setting's curves; then a profile chart printed through
# those curves, measured and turned into the setting's profile.
#
#   make-profile.sh [--media NAME] [--xdpi N] [--ydpi N] [--ink-limit PERCENT]
#                   [--patches N] [--quality l|m|h] WORKDIR [SWATHPRINT OPTIONS...]
#
# WORKDIR keeps every file made on the way (charts, sheets, measurements,
# the profile). Options after WORKDIR go to every swathprint run (e.g.
# --emulator-ip). The programs are taken from $SWATHCHART, $SWATHPRINT,
# $SWATHMEASURE and $SWATHLINEARISE, else from the PATH; targen and colprof
# come from ArgyllCMS (the argyll package).
set -eu

media=plain xdpi=720 ydpi=720 limit=260 patches=300 quality=m
usage() {
    echo "usage: make-profile.sh [--media NAME] [--xdpi N] [--ydpi N] [--ink-limit PERCENT] [--patches N] [--quality l|m|h] WORKDIR [SWATHPRINT OPTIONS...]" >&2
    exit 2
}
while [ $# -gt 0 ]; do
    case $1 in
    --media) media=${2:?}; shift 2 ;;
    --xdpi) xdpi=${2:?}; shift 2 ;;
    --ydpi) ydpi=${2:?}; shift 2 ;;
    --ink-limit) limit=${2:?}; shift 2 ;;
    --patches) patches=${2:?}; shift 2 ;;
    --quality) quality=${2:?}; shift 2 ;;
    --help) usage ;;
    -*) echo "make-profile.sh: unknown option $1" >&2; usage ;;
    *) break ;;
    esac
done
[ $# -ge 1 ] || usage
work=$1
shift
mkdir -p "$work"
cd "$work"

chart=${SWATHCHART:-swathchart}
print=${SWATHPRINT:-swathprint}
measure=${SWATHMEASURE:-swathmeasure}
linearise=${SWATHLINEARISE:-swathlinearise}
mode="--media $media --xdpi $xdpi --ydpi $ydpi"

# 1. The mode's raw response: a wedge per ink, no curves, measured.
grid=$("$chart" --wedge 21 wedge.tif)
"$print" $mode --calibration --output wedge.printed.png "$@" wedge.tif
"$measure" $grid wedge.printed.png wedge.ti1
"$linearise" $mode wedge.ti3

# 2. The profile: the profile maker's patches, kept within the ink limit,
# printed as they are (untagged CMYK: no conversion) through the new curves.
targen -v0 -d4 -l "$limit" -f "$patches" chart >targen.log
grid=$("$chart" --target chart.ti1 chart.tif)
"$print" $mode --output chart.printed.png "$@" chart.tif
"$measure" $grid chart.printed.png chart.ti1
colprof -q"$quality" -l "$limit" -D "swathlink $media $xdpi x $ydpi" chart >colprof.log
"$linearise" $mode --profile chart.icc
