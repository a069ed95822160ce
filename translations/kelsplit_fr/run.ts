<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>Usage</name>
    <message>
        <source>Usage: kelsplit [&lt;file&gt;] [-h] [-v] [-nt] [-s #] [-p &lt;prefix&gt;] [-fopt &lt;file&gt;]
</source>
        <translation>Usage : kelsplit [&lt;fichier&gt;] [-h] [-v] [-nt] [-s #] [-p &lt;préfixe&gt;] [-fopt &lt;fichier&gt;]
</translation>
    </message>
    <message>
        <source> &lt;file&gt;: tcf, tsf and tdf files.
</source>
        <translation> &lt;fichier&gt; : fichiers tcf, tsf et tdf.
</translation>
    </message>
    <message>
        <source> -p &lt;prefix&gt;: set the prefix name for the tdf part files (default:kel).
</source>
        <translation> -p &lt;préfixe&gt; : préfixe du nom des parties tdf (défaut : kel).
</translation>
    </message>
    <message>
        <source> -s #:set size limit of generated tdf part in Kbytes (default:1000)
</source>
        <translation> -s # : taille limite des parties tdf générées, en Ko (défaut : 1000)
</translation>
    </message>
    <message>
        <source> -v: verbose mode.
</source>
        <translation> -v : mode bavard.
</translation>
    </message>
    <message>
        <source> -vw: verbose mode (written files only).
</source>
        <translation> -vw : mode bavard (fichiers écrits seulement).
</translation>
    </message>
    <message>
        <source> -nt: no time, do not write time informations (default:write time).
</source>
        <translation> -nt : sans temps, n'écrit pas les informations de temps (défaut : les écrit).
</translation>
    </message>
    <message>
        <source> -fopt &lt;file&gt;: get options from given text file.
</source>
        <translation> -fopt &lt;fichier&gt; : lit des options dans le fichier texte donné.
</translation>
    </message>
    <message>
        <source> -h: print help usage.
</source>
        <translation> -h : affiche cette aide.
</translation>
    </message>
    <message>
        <source> -version: show binary version number.
</source>
        <translation> -version : affiche le numéro de version.
</translation>
    </message>
    <message>
        <source>Caution: traces containing loops cannot be splitted.
</source>
        <translation>Attention : les traces contenant des boucles ne peuvent pas être découpées.
</translation>
    </message>
    <message>
        <source> -remove_last: do not keep last .tdf splitted files (debug only).
</source>
        <translation> -remove_last : ne garde pas les derniers fichiers .tdf découpés (mise au point seulement).
</translation>
    </message>
    <message>
        <source> -progress: show the progress of the split on standard error (default: when it is a terminal).
</source>
        <translation> -progress : affiche l'avancement du découpage sur la sortie d'erreur (défaut : quand c'est un terminal).
</translation>
    </message>
    <message>
        <source> -summary: print a summary of the split at the end.
</source>
        <translation> -summary : affiche un bilan du découpage à la fin.
</translation>
    </message>
    <message>
        <source> -check: split without writing any part file or run-log line, then print the summary.
</source>
        <translation> -check : découpe sans écrire ni partie ni ligne du journal, puis affiche le bilan.
</translation>
    </message>
    <message>
        <source> -strict: end with status 4 when the tdf file has errors or warnings.
</source>
        <translation> -strict : termine avec le code 4 quand le fichier tdf a des erreurs ou des avertissements.
</translation>
    </message>
    <message>
        <source> -clean: delete the part files of an earlier split that follow the last part.
</source>
        <translation> -clean : supprime les parties d'un découpage précédent qui suivent la dernière partie.
</translation>
    </message>
</context>
<context>
    <name>Error</name>
    <message>
        <source>Error:can't open option file &quot;%1&quot;
</source>
        <comment>%1 is a file name</comment>
        <translation>Erreur:impossible d'ouvrir le fichier d'options &quot;%1&quot;
</translation>
    </message>
    <message>
        <source>:Error option too long.
</source>
        <translation>:Erreur option trop longue.
</translation>
    </message>
    <message>
        <source>unknown file type &quot;%1&quot;
</source>
        <comment>%1 is a file name</comment>
        <translation>type de fichier inconnu &quot;%1&quot;
</translation>
    </message>
    <message>
        <source>Error: TCF file already defined.
</source>
        <translation>Erreur : fichier TCF déjà défini.
</translation>
    </message>
    <message>
        <source>Error: TDF file already defined.
</source>
        <translation>Erreur : fichier TDF déjà défini.
</translation>
    </message>
    <message>
        <source>Error: missing argument for last option
</source>
        <translation>Erreur : argument manquant pour la dernière option
</translation>
    </message>
    <message>
        <source>Error: TCF file must be defined.
</source>
        <translation>Erreur : le fichier TCF doit être défini.
</translation>
    </message>
    <message>
        <source>Error: TSF file must be defined.
</source>
        <translation>Erreur : le fichier TSF doit être défini.
</translation>
    </message>
    <message>
        <source>Error: TDF file must be defined.
</source>
        <translation>Erreur : le fichier TDF doit être défini.
</translation>
    </message>
    <message>
        <source>Error: too many nested option files.
</source>
        <translation>Erreur : trop de fichiers d'options imbriqués.
</translation>
    </message>
    <message>
        <source>Error: NUL byte in option file.
</source>
        <translation>Erreur : octet NUL dans le fichier d'options.
</translation>
    </message>
    <message>
        <source>Error: can't open file &quot;%1&quot;
</source>
        <comment>%1 is a file name</comment>
        <translation>Erreur : impossible d'ouvrir le fichier &quot;%1&quot;
</translation>
    </message>
    <message>
        <source>Error: unable to seek at the end of file (%1)
</source>
        <comment>%1 is a system-dependent message</comment>
        <translation>Erreur : impossible d'aller à la fin du fichier (%1)
</translation>
    </message>
    <message>
        <source>Error: unable to get current file position (%1)
</source>
        <comment>%1 is a system-dependent message</comment>
        <translation>Erreur : impossible de lire la position courante dans le fichier (%1)
</translation>
    </message>
    <message>
        <source>Error: can't open log file &quot;%1&quot;
</source>
        <comment>%1 is a file name</comment>
        <translation>Erreur : impossible d'ouvrir le journal &quot;%1&quot;
</translation>
    </message>
    <message>
        <source>Error: can't write file &quot;%1&quot;.
</source>
        <comment>%1 is a file name</comment>
        <translation>Erreur : impossible d'écrire le fichier &quot;%1&quot;.
</translation>
    </message>
    <message>
        <source>kelsplit:Error: can't read file &quot;%1&quot;
</source>
        <comment>%1 is a file name</comment>
        <translation>kelsplit:Erreur : impossible de lire le fichier &quot;%1&quot;
</translation>
    </message>
    <message>
        <source>kelsplit:Error: file &quot;%1 has error(s).
</source>
        <comment>%1 is a file name</comment>
        <translation>kelsplit:Erreur : le fichier &quot;%1 contient des erreurs.
</translation>
    </message>
    <message>
        <source>kelsplit:Error: TSF file(s) contains no TSF block.
</source>
        <translation>kelsplit:Erreur : aucun bloc TSF dans le(s) fichier(s) TSF.
</translation>
    </message>
    <message>
        <source>Error: can't write file &quot;%1&quot;: it is one of the input files.
</source>
        <comment>%1 is a file name</comment>
        <translation>Erreur : impossible d'écrire le fichier &quot;%1&quot; : c'est l'un des fichiers d'entrée.
</translation>
    </message>
    <message>
        <source>Error: can't write file &quot;%1&quot;: it is the run log.
</source>
        <comment>%1 is a file name</comment>
        <translation>Erreur : impossible d'écrire le fichier &quot;%1&quot; : c'est le journal.
</translation>
    </message>
    <message>
        <source>Error: can't write standard output.
</source>
        <translation>Erreur : impossible d'écrire sur la sortie standard.
</translation>
    </message>
    <message>
        <source>Error: another run is writing the parts of prefix &quot;%1&quot;.
</source>
        <comment>%1 is a part-file prefix</comment>
        <translation>Erreur : une autre exécution écrit les parties du préfixe &quot;%1&quot;.
</translation>
    </message>
    <message>
        <source>Error: split interrupted after part %1.
</source>
        <comment>%1 is a part number</comment>
        <translation>Erreur : découpage interrompu après la partie %1.
</translation>
    </message>
    <message>
        <source>Error: split interrupted before the first part.
</source>
        <translation>Erreur : découpage interrompu avant la première partie.
</translation>
    </message>
</context>
<context>
    <name>Internal Error</name>
    <message>
        <source>Internal Error: unhandled 'opt_is_' case (%1)
</source>
        <comment>%1 is a number</comment>
        <translation>Erreur interne : cas 'opt_is_' non traité (%1)
</translation>
    </message>
</context>
<context>
    <name>Verbose Mode</name>
    <message>
        <source>%1:split not done since file is not enough large.
</source>
        <comment>%1 is a file name</comment>
        <translation>%1:découpage non fait car le fichier n'est pas assez gros.
</translation>
    </message>
    <message>
        <source>reading &quot;%1&quot; ...
</source>
        <comment>%1 is a file name</comment>
        <translation>lecture de &quot;%1&quot; ...
</translation>
    </message>
</context>
<context>
    <name>Warning</name>
    <message>
        <source>kelsplit:%1:warning: file contains no TSF block.
</source>
        <comment>%1 is a file name</comment>
        <translation>kelsplit:%1:avertissement : le fichier ne contient aucun bloc TSF.
</translation>
    </message>
</context>
</TS>
