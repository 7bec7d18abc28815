#!/usr/bin/env bash
# Checks that libPassweaver.so exports exactly its public interface: every
# exported symbol, demangled as a whole, must be one of the names below, and
# every name below must be exported. Usage: check_exports.sh libPassweaver.so
set -euo pipefail
lib=$1
symbols=$(nm -D --defined-only -C "$lib" | awk '{ $1=""; $2=""; sub(/^  /, ""); print }' | sort -u)

expected=$(sort -u <<'NAMES'
Quorvan::PWCallbackInterface::PWCallbackInterface()
Quorvan::PWCallbackInterface::PWCallbackInterface(Quorvan::PWCallbackInterface const&)
Quorvan::PWCallbackInterface::operator=(Quorvan::PWCallbackInterface const&)
Quorvan::PWCallbackInterface::TransferData(void*, int)
Quorvan::PWCallbackInterface::SetProgress(double)
vtable for Quorvan::PWCallbackInterface
typeinfo for Quorvan::PWCallbackInterface
typeinfo name for Quorvan::PWCallbackInterface
Quorvan::Passweaver::Passweaver()
Quorvan::Passweaver::Passweaver(Quorvan::Passweaver const&)
Quorvan::Passweaver::operator=(Quorvan::Passweaver const&)
Quorvan::Passweaver::Create(Quorvan::PWCallbackInterface*, char const*)
Quorvan::Passweaver::Delete(Quorvan::Passweaver*)
vtable for Quorvan::Passweaver
typeinfo for Quorvan::Passweaver
typeinfo name for Quorvan::Passweaver
NAMES
)

fail=0
while IFS= read -r name; do
  [ -z "$name" ] && continue
  if ! grep -qxF -- "$name" <<< "$expected"; then
    echo "not part of the interface but exported: $name"
    fail=1
  fi
done <<< "$symbols"
while IFS= read -r name; do
  if ! grep -qxF -- "$name" <<< "$symbols"; then
    echo "missing from the exports: $name"
    fail=1
  fi
done <<< "$expected"

count=$(grep -c . <<< "$symbols" || true)
if [ "$fail" -ne 0 ]; then
  echo "FAILED ($count exported symbols)"
  exit 1
fi
echo "libPassweaver.so exports $count symbols, exactly its interface"
