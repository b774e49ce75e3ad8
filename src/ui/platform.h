#pragma once

#include <functional>

class DocumentOpener;
class FileChooser;
class MessageBoxes;
class StartupSettings;

// What the windows need of the desktop, handed in so that tests can answer it themselves.
struct Platform {
    MessageBoxes &messages;
    FileChooser &files;
    StartupSettings &settings;
    DocumentOpener &documents;
    // Ends the program at once, without closing any window.
    std::function<void()> end;
};
