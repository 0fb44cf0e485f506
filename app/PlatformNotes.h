// The terminal shows the program's own status and errors only: notes of Qt's
// platform plugin about what it cannot do (nothing the user can act on) are
// dropped; every other message passes on as before.
#pragma once

void DropPlatformPluginNotes();
