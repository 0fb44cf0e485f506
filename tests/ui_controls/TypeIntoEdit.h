// Typing into an edit as a user does: the keys, then Return.
#pragma once

#include <QLineEdit>
#include <QTest>

inline void TypeAndEnter(QLineEdit& edit, const QString& typed)
{
    edit.clear();
    QTest::keyClicks(&edit, typed);
    QTest::keyClick(&edit, Qt::Key_Return);
}
