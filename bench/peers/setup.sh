#!/usr/bin/env bash
# Installs the LV2 filters the peer benchmark measures beside ours (Debian
# packages). Only for the benchmark: CI never installs them.
set -euo pipefail
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
as_root apt-get update -qq
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  lsp-plugins-lv2 swh-lv2 eq10q calf-plugins x42-plugins >/dev/null
