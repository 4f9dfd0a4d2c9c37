#!/usr/bin/env bash
# The import workflow of the application model at scale: recomputeNeeded over 1k-50k files and
# 1-3 libraries, handleVolumeChange with three 5k-file cards and five libraries, a progress storm,
# cancel of a 2 GiB file and a 512 MiB card through the model against the bare engine (on
# /dev/shm). $1 is the bench build folder.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_workdir import-model
bounded "$1/bench/app_import_model_bench" "$work"
