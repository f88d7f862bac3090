/*
 * Stores the host and makes the named widget that derived constructors fill.
 */
#include "wizards/SettingsWizardPage.h"

#include <QWidget>

TSettingsWizardPage::TSettingsWizardPage(TSettingsPageHost& Host, const char* Name)
    : FHost(Host), FPage(Named(new QWidget, Name)) {}
