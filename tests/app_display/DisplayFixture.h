// The program on the simulated board with two channels whose images the test
// writes itself, laid out on an image tab of a chosen size, so every bitmap
// pixel and pointer position can be worked out by hand.
#pragma once

#include <QSize>
#include <cstdint>
#include <functional>

#include "tests/app_mainwindow/MainWindowFixture.h"

class TImageControl;

class DisplayTest : public MainWindowTest {
protected:
    // Starts the program and lays a 500 x 500 frame out on a tab of `tab`
    // pixels (501 x 501: bitmap pixels are image pixels).
    void StartWithTab(QSize tab = QSize(501, 501));
    // Gives the first image tab this size and lays the bitmaps out again.
    void LayOut(QSize tab);
    // Sets every pixel of channel `ch` from its column and row.
    void Fill(int ch, const std::function<std::int16_t(int x, int y)>& value);
    // A handler asked for a redraw; the next timer tick draws.
    void Redraw();
    TImageControl* ImageControl(int ch);
};
