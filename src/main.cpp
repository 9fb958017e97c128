#include "app/app.hpp"

int main(int argc, char** argv) { return panelora::app::run(argc, argv); }
