#!/usr/bin/env bash
# Validates the bundle's Turtle against the LV2 schemas: the core, units,
# port groups, port properties, presets, log, URID, UI and options the descriptions use, and the
# RDF, RDFS, OWL, XSD, DOAP and FOAF schemas, with the inline display's classes
# (inline_display.ttl). Fails on any error or warning.
# Usage: validate_turtle.sh SORD_VALIDATE SCHEMA_DIR BUNDLE
set -euo pipefail
sord_validate=$1 schemas=$2 bundle=$3
files=("$schemas"/schemas.lv2/*.ttl
       "$schemas"/core.lv2/lv2core.ttl
       "$schemas"/units.lv2/units.ttl
       "$schemas"/port-groups.lv2/port-groups.ttl
       "$schemas"/port-props.lv2/port-props.ttl
       "$schemas"/presets.lv2/presets.ttl
       "$schemas"/log.lv2/log.ttl
       "$schemas"/urid.lv2/urid.ttl
       "$schemas"/ui.lv2/ui.ttl
       "$schemas"/options.lv2/options.ttl
       "$(dirname "$0")"/inline_display.ttl
       "$bundle"/*.ttl)
for f in "${files[@]}"; do
  [ -f "$f" ] || { echo "missing: $f" >&2; exit 1; }
done
report=$("$sord_validate" "${files[@]}" 2>&1) || { echo "$report"; exit 1; }
echo "$report"
if grep -qE "^(error|warning)" <<<"$report" || ! grep -q "Found 0 errors" <<<"$report"; then
  exit 1
fi
