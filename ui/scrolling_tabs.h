#pragma once

// The window's tabs scroll: each tab's page keeps its widgets in a scroll area,
// so that the tallest tab (the "Setting" tab with its groups, the "Design" tab
// with a layout open) asks the window for no more height than a screen of
// 1280 × 1024 has. A page too tall for the room shows a vertical scroll bar;
// its width stays what its widgets need.

class QTabWidget;
class QWidget;

// Moves the layout of every page of `tabs` into a scroll area on that page. The
// pages stay the tabs' widgets (a tab is still found by its page), and their
// children stay theirs (findChild() finds them). Call once every page is built.
void scrollTabPages(QTabWidget *tabs);

// Sizes the window as its widgets would like it (its tabs whole, when they
// fit), at most its screen's free area less a frame and a title bar.
void fitToScreen(QWidget *window);
