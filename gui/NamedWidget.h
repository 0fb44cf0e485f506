// Controls are made with their field name as objectName, so the program and
// the tests find them by name.
#pragma once

#include <QString>
#include <utility>

template <typename Widget, typename... Args>
Widget* Named(const QString& name, Args&&... args)
{
    auto* widget = new Widget(std::forward<Args>(args)...);
    widget->setObjectName(name);
    return widget;
}
