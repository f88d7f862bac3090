/*
 * Sets number formatting back to the C locale, leaving other categories alone.
 */
#include "controls/AppLocale.h"

#include <clocale>

void RestoreNumericLocale() { std::setlocale(LC_NUMERIC, "C"); }
