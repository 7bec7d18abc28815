#!/usr/bin/env bash
# Checks that libLinkwell.so exports its public interface and none of its
# internals.  Usage: check_exports.sh path/to/libLinkwell.so
set -euo pipefail
lib=$1
symbols=$(nm -D --defined-only -C "$lib" | awk '{ $1=""; $2=""; sub(/^  /, ""); print }')

fail=0
allowed='^((vtable|typeinfo|typeinfo name) for )?Velbrook::(PrinterCommBase|CIPPrinter|StellanIPPrinter|CUSBPrinter|SocketException|GetLinkwellSettings|SetLinkwellSettings)\b'
while IFS= read -r name; do
  [ -z "$name" ] && continue
  if ! [[ $name =~ $allowed ]]; then
    echo "not part of the interface but exported: $name"
    fail=1
  fi
done <<< "$symbols"

required=(
  'Velbrook::CIPPrinter::Discover('
  'Velbrook::CIPPrinter::GetFromInfo('
  'Velbrook::CIPPrinter::Delete('
  'Velbrook::CIPPrinter::DeleteInfoArray('
  'Velbrook::CUSBPrinter::Discover('
  'Velbrook::CUSBPrinter::GetFromInfo('
  'Velbrook::CUSBPrinter::GetUSBInfo('
  'Velbrook::CUSBPrinter::Delete('
  'Velbrook::CUSBPrinter::DeleteInfoArray('
  'Velbrook::CUSBPrinter::CancelAll('
  'Velbrook::CUSBPrinter::GetTracking('
  'Velbrook::PrinterCommBase::StartJob('
  'Velbrook::PrinterCommBase::EndJob('
  'Velbrook::PrinterCommBase::SendReset('
  'Velbrook::PrinterCommBase::LoadStatus('
  'Velbrook::PrinterCommBase::ReadResponse('
  'Velbrook::PrinterCommBase::GetInformation('
  'Velbrook::PrinterCommBase::SendData('
  'Velbrook::PrinterCommBase::GetInfo('
  'Velbrook::PrinterCommBase::CreateCommand('
  'Velbrook::PrinterCommBase::GetIDFromStatus(Velbrook::PrinterCommBase::Info&)'
  'Velbrook::PrinterCommBase::GetInfoFromSearch(char const*, Velbrook::PrinterCommBase::Info&)'
  'Velbrook::PrinterCommBase::Info::String::assign('
  'Velbrook::PrinterCommBase::Info::String::append('
  'Velbrook::PrinterCommBase::Info::String::swap('
  'Velbrook::PrinterCommBase::Info::String::empty('
  'Velbrook::PrinterCommBase::Info::String::c_str('
  'Velbrook::PrinterCommBase::Info::Info('
  'Velbrook::StellanIPPrinter::StellanIPPrinter('
  'Velbrook::StellanIPPrinter::ReadData('
  'Velbrook::SocketException::what('
  'Velbrook::GetLinkwellSettings('
  'Velbrook::SetLinkwellSettings('
  'vtable for Velbrook::PrinterCommBase'
  'vtable for Velbrook::StellanIPPrinter'
  'vtable for Velbrook::CUSBPrinter'
  'typeinfo for Velbrook::SocketException'
)
for want in "${required[@]}"; do
  if ! grep -qF -- "$want" <<< "$symbols"; then
    echo "missing from the exports: $want"
    fail=1
  fi
done

for internal in SocketBase TCPSocket UDPSocket LinkwellInternal; do
  if grep -q "$internal" <<< "$symbols"; then
    echo "internal exported: $internal"
    fail=1
  fi
done

count=$(grep -c . <<< "$symbols")
if [ "$fail" -ne 0 ]; then
  echo "FAILED ($count exported symbols)"
  exit 1
fi
echo "libLinkwell.so exports $count symbols, all of its interface"
