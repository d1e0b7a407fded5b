@echo off
rem Takes the help registration of register-help.cmd (or of an earlier KNBootloader-help.reg)
rem back out; run it as administrator.
reg delete "HKLM\Software\Delvoria\KORVAN IDE\Help\Programmers" /v "Vantrel Quick Programmer" /f /reg:32
