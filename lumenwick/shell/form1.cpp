#include "shell/form1.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(QWidget* parent) : QWidget(parent) { Form1 = this; }

TForm1::~TForm1() { Form1 = nullptr; }
