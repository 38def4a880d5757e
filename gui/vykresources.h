// Names of the documents and pictures compiled into the program.
#ifndef VYK_GUI_VYKRESOURCES_H
#define VYK_GUI_VYKRESOURCES_H

// Resource URLs for the text browsers (qrc scheme), file names for pictures.
inline constexpr const char* vykHelpUrl = "qrc:/vykhelp.html";
inline constexpr const char* vykAboutUrl = "qrc:/vykabout.html";
inline constexpr const char* vykFlowchartPicture = ":vykflowchart.png";
inline constexpr const char* vykLogoPicture = ":ntrip-logo.png";

// Registers the resources of the static gui library; safe to call more than once.
void vykInitResources();

#endif  // VYK_GUI_VYKRESOURCES_H
