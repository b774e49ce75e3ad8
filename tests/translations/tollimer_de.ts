<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- A few texts in German, only so that the tests can see a translation take effect. -->
<TS version="2.1" language="de_DE">
<context>
    <name>MainForm</name>
    <message>
        <source>&amp;New Tollimer</source>
        <translation>&amp;Neues Tollimer</translation>
    </message>
    <message>
        <source>Tollimer (%1)</source>
        <translation>Tollimer – %1</translation>
    </message>
</context>
<context>
    <name>EditForm</name>
    <message>
        <source>This book is full: it already holds %1 persons, the most a book can hold. Nothing was added.</source>
        <translation>Das Buch ist voll: es hat schon %1 Personen.</translation>
    </message>
</context>
<context>
    <name>QtFileChooser</name>
    <message>
        <source>New Tollimer</source>
        <translation>Neues Tollimer</translation>
    </message>
</context>
<context>
    <name>MessageBoxes</name>
    <message>
        <source>Tollimer</source>
        <translation>Tollimer-Adressbuch</translation>
    </message>
</context>
<context>
    <name>BookModule</name>
    <message>
        <source>Could not open the book file &quot;%1&quot;:
%2</source>
        <translation>Die Buchdatei „%1“ lässt sich nicht öffnen:
%2</translation>
    </message>
</context>
<context>
    <name>BookExchange</name>
    <message>
        <source>Added: %1
</source>
        <translation>Hinzugefügt: %1
</translation>
    </message>
</context>
<context>
    <name>ExchangePerson</name>
    <message>
        <source>e-mail</source>
        <translation>E-Mail</translation>
    </message>
</context>
</TS>
