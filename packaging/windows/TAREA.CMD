@echo off
rem Creates a daily task that runs voceral.exe in the board directory C:\BBS
rem at 04:15 and appends its output to VOCERAL.LOG there. Change the
rem directory to the one that holds VOCERAL.CFG, then run this file once.
rem A posting that failed ends with exit code 75 (--strict): the task
rem shows it as its last result, and the next run tries again.
schtasks /Create /TN Voceral /SC DAILY /ST 04:15 /TR "cmd /c cd /d C:\BBS && voceral.exe --quiet --strict >> VOCERAL.LOG 2>&1"
