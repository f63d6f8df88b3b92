// Compiled into corvane_core only: stops the build when the core library is given Qt's Gui or
// Widgets module, whose compile definitions reach every target that links them.
#if defined(QT_GUI_LIB) || defined(QT_WIDGETS_LIB)
#error "corvane_core must depend on Qt6::Core only; move window code into corvane_ui."
#endif
