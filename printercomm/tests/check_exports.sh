#!/usr/bin/env bash
# Checks that libLinkwell.so exports its public interface and none of its
# internals.  Usage: check_exports.sh path/to/libLinkwell.so
set -euo pipefail
lib=$1
symbols=$(nm -D --defined-only -C "$lib" | awk '{ $1=""; $2=""; sub(/^  /, ""); print }')

fail=0
# A name of the interface, judged by the whole demangled name: the vtable or
# typeinfo of a public class, or an entity nested in a public class or
# function of the namespace, named before its parameter list without any
# return type in front (a template function's demangled name starts with its
# return type, which may well be one of the public classes).
classes='(PrinterCommBase|CIPPrinter|StellanIPPrinter|CUSBPrinter|SocketException)'
special="^(vtable|typeinfo|typeinfo name) for Velbrook::$classes\$"
member="^Velbrook::($classes(::~?[A-Za-z_][A-Za-z0-9_]*)*(::operator[^(]*)?|GetLinkwellSettings|SetLinkwellSettings)(\\(.*)?\$"
is_interface() {
  [[ $1 =~ $special ]] || [[ $1 =~ $member ]]
}

# The check itself, on names that must and must not pass.
for name in 'Velbrook::PrinterCommBase::SendData(unsigned char const*, int, bool (*)(void*), void*, int, int)' \
            'Velbrook::PrinterCommBase::Info::String::operator char const*() const' \
            'Velbrook::PrinterCommBase::Info::String::operator+=(char const*)' \
            'Velbrook::CUSBPrinter::~CUSBPrinter()' 'Velbrook::GetLinkwellSettings()' \
            'vtable for Velbrook::CUSBPrinter' 'typeinfo name for Velbrook::SocketException'; do
  is_interface "$name" || { echo "self-check: refused $name"; fail=1; }
done
for name in 'Velbrook::PrinterCommBase::Info* std::__do_uninit_copy<Velbrook::PrinterCommBase::Info const*, Velbrook::PrinterCommBase::Info*>(Velbrook::PrinterCommBase::Info const*, Velbrook::PrinterCommBase::Info const*, Velbrook::PrinterCommBase::Info*)' \
            'Velbrook::PrinterCommBase::Info::String std::move<Velbrook::PrinterCommBase::Info::String>(Velbrook::PrinterCommBase::Info::String&)' \
            'Velbrook::SocketBase::Close()' 'Velbrook::PrinterCommBaseX::Run()' \
            'vtable for Velbrook::SocketBase' 'std::vector<Velbrook::PrinterCommBase::Info>::~vector()'; do
  is_interface "$name" && { echo "self-check: accepted $name"; fail=1; }
done

while IFS= read -r name; do
  [ -z "$name" ] && continue
  if ! is_interface "$name"; then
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
