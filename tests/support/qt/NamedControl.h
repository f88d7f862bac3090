#pragma once
// A window's control or action found by its object name, so that a test drives a window through
// what it shows rather than through its members. A name that no child of that class carries ends
// the test program at once (qFatal): the test could not go on. GUI thread only.
#include <QList>
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <typeinfo>

// The first child of AParent, at any depth, named AName that is a T. T need not declare
// Q_OBJECT (the class is checked with dynamic_cast).
template <class T>
T* Named(const QObject& AParent, const char* AName) {
  for (QObject* Child : AParent.findChildren<QObject*>(QString::fromLatin1(AName)))
    if (auto* Found = dynamic_cast<T*>(Child)) return Found;
  qFatal("no %s named %s", typeid(T).name(), AName);
}
