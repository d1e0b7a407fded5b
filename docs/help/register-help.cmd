@echo off
rem Tells the plug-in that its help file is KNBootloader.chm of this folder; run it as
rem administrator. Without it the plug-in finds the file beside KNBootloader.dll all the same.
rem /reg:32 writes where the 32-bit plug-in reads, on 32-bit and on 64-bit Windows alike.
reg add "HKLM\Software\Delvoria\KORVAN IDE\Help\Programmers" /v "Vantrel Quick Programmer" /t REG_SZ /d "%~dp0KNBootloader.chm" /f /reg:32
