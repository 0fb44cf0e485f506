/*
 * Hands out the installed prompts object, or a message-box one built on first use while none is
 * installed.
 */
#include "gui/UserPrompts.h"

#include "gui/QtUserPrompts.h"

namespace {

UserPrompts* installedPrompts = nullptr;

UserPrompts& DefaultPrompts()
{
    static QtUserPrompts prompts;
    return prompts;
}

} // namespace

UserPrompts& Prompts() { return installedPrompts ? *installedPrompts : DefaultPrompts(); }

void SetPrompts(UserPrompts* prompts) { installedPrompts = prompts; }
