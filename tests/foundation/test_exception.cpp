/*
 * Pins the text and class name given for exceptions: a named one keeps its name, bad_alloc becomes
 * EOutOfMemory, runtime_error plain Exception.
 */
#include "foundation/Exception.h"

#include <gtest/gtest.h>

#include <new>

TEST(Exception, TextNamesTheClass) {
  EXPECT_EQ(ExceptionText(EBaseException("EVirtualIOSFTPError", "lost")), "EVirtualIOSFTPError : lost");
  EXPECT_EQ(ExceptionText(EException("impossible")), "Exception : impossible");
  EXPECT_EQ(ExceptionText(std::bad_alloc()), "EOutOfMemory : std::bad_alloc");
  EXPECT_EQ(ExceptionClassName(std::runtime_error("x")), "Exception");
}
