/*
 * Holds one copy of the library's settings for the destructor to put back and one as working
 * space: changes made through Edit take effect only when passed to Apply.
 */
#pragma once
#include "printercomm/linkwell.h"

// Restores the library's settings when the test ends.
class SettingsGuard {
public:
  SettingsGuard() : m_saved(Velbrook::GetLinkwellSettings()) {}
  ~SettingsGuard() { Velbrook::SetLinkwellSettings(m_saved); }
  Velbrook::LinkwellSettings& Edit() { return m_current = Velbrook::GetLinkwellSettings(); }
  void Apply(const Velbrook::LinkwellSettings& settings) { Velbrook::SetLinkwellSettings(settings); }

private:
  Velbrook::LinkwellSettings m_saved;
  Velbrook::LinkwellSettings m_current;
};
