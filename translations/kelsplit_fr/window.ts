<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>Usage</name>
    <message>
        <source> -index &lt;file&gt;: write an index of the parts (one tab-separated row per part) into the given file.
</source>
        <translation> -index &lt;fichier&gt; : écrit un index des parties (une ligne par partie, champs séparés par des tabulations) dans le fichier donné.
</translation>
    </message>
    <message>
        <source> -from &lt;time&gt;: split only from this time on: a clock value of the trace, or a time after its first time (12.5s, 300ms, 40us, 7ns).
</source>
        <translation> -from &lt;temps&gt; : ne découpe qu'à partir de ce temps : une valeur d'horloge de la trace, ou un temps après son premier temps (12.5s, 300ms, 40us, 7ns).
</translation>
    </message>
    <message>
        <source> -to &lt;time&gt;: split only up to this time (given as for -from).
</source>
        <translation> -to &lt;temps&gt; : ne découpe que jusqu'à ce temps (donné comme pour -from).
</translation>
    </message>
    <message>
        <source> -from_line #: split only from this input line on.
</source>
        <translation> -from_line # : ne découpe qu'à partir de cette ligne de l'entrée.
</translation>
    </message>
    <message>
        <source> -to_line #: split only up to this input line.
</source>
        <translation> -to_line # : ne découpe que jusqu'à cette ligne de l'entrée.
</translation>
    </message>
    <message>
        <source> -t &lt;time&gt;: cut a part before it covers more than this time (a clock value or 12.5s, 300ms, ...); replaces the size limit unless -s is given.
</source>
        <translation> -t &lt;temps&gt; : coupe une partie avant qu'elle couvre plus que ce temps (une valeur d'horloge ou 12.5s, 300ms, ...) ; remplace la taille limite sauf si -s est donné.
</translation>
    </message>
</context>
<context>
    <name>Error</name>
    <message>
        <source>Error: bad time &quot;%1&quot; for %2: give a clock value, or a number with the unit s, ms, us or ns (12.5s, 300ms).
</source>
        <comment>%1 is what was given, %2 an option</comment>
        <translation>Erreur : temps &quot;%1&quot; incorrect pour %2 : donnez une valeur d'horloge, ou un nombre suivi de l'unité s, ms, us ou ns (12.5s, 300ms).
</translation>
    </message>
    <message>
        <source>Error: bad line number &quot;%1&quot; for %2: give a whole number from 1 on.
</source>
        <comment>%1 is what was given, %2 an option</comment>
        <translation>Erreur : numéro de ligne &quot;%1&quot; incorrect pour %2 : donnez un nombre entier à partir de 1.
</translation>
    </message>
    <message>
        <source>Error: %1 %2 comes after %3 %4: the window holds nothing.
</source>
        <comment>%1 and %3 are options, %2 and %4 their values</comment>
        <translation>Erreur : %1 %2 vient après %3 %4 : la fenêtre ne contient rien.
</translation>
    </message>
    <message>
        <source>Error: %1 %2 needs the time unit of the trace, but the TDF file &quot;%3&quot; states none (TU) before its first time, line %4; give a clock value, without unit, instead.
</source>
        <comment>%1 is an option, %2 its value, %3 a file name, %4 a line number</comment>
        <translation>Erreur : %1 %2 demande l'unité de temps de la trace, mais le fichier TDF &quot;%3&quot; n'en donne aucune (TU) avant son premier temps, ligne %4 ; donnez plutôt une valeur d'horloge, sans unité.
</translation>
    </message>
    <message>
        <source>Error: %1 %2 cannot be converted: the time unit of the TDF file &quot;%3&quot; is &quot;%4&quot;, not one of h, mn, s, ms, us, ns and ps; give a clock value, without unit, instead.
</source>
        <comment>%1 is an option, %2 its value, %3 a file name, %4 a time unit</comment>
        <translation>Erreur : %1 %2 ne peut pas être converti : l'unité de temps du fichier TDF &quot;%3&quot; est &quot;%4&quot;, qui n'est pas l'une de h, mn, s, ms, us, ns et ps ; donnez plutôt une valeur d'horloge, sans unité.
</translation>
    </message>
    <message>
        <source>Error: -from %1 comes after -to %2 in this trace (clock values %3 and %4): the window holds nothing.
</source>
        <comment>%1 and %2 are times as given, %3 and %4 clock values</comment>
        <translation>Erreur : -from %1 vient après -to %2 dans cette trace (valeurs d'horloge %3 et %4) : la fenêtre ne contient rien.
</translation>
    </message>
    <message>
        <source>Error: can&apos;t write file &quot;%1&quot;: it is the index.
</source>
        <comment>%1 is a file name</comment>
        <translation>Erreur : impossible d'écrire le fichier &quot;%1&quot; : c'est l'index.
</translation>
    </message>
    <message>
        <source>Error: no line of the TDF file &quot;%1&quot; lies in the window of -from, -to, -from_line and -to_line; no part is written.
</source>
        <comment>%1 is a file name</comment>
        <translation>Erreur : aucune ligne du fichier TDF &quot;%1&quot; ne se trouve dans la fenêtre de -from, -to, -from_line et -to_line ; aucune partie n'est écrite.
</translation>
    </message>
</context>
</TS>
